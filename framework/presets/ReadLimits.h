#pragma once

// How much of a text from outside the readers take (XmlReader.h, JsonReader.h). Both enforce
// the nesting and value limits while they parse and stop at the first value past them,
// before anything deeper is built: the trees the framework builds from them are destroyed and
// converted recursively. Their callers bound the text itself.

namespace plx
{
/** How deep the readers accept nesting: arrays and objects in JSON, elements in XML. Far
    beyond anything the product writes (a preset has two levels, plus the extra state's own
    trees). */
constexpr int maxJsonNesting = 64;

/** How many values the readers accept in one text: object members and array elements in
    JSON, elements, attributes and text runs in XML. Far beyond anything the product writes
    (a preset holds one member per parameter and a few more, its XML form three values per
    parameter, a pack description five members), and few enough for the framework's trees,
    which look up each new key among all the keys before it and in one process-wide sorted
    list of names. */
constexpr int maxTextValues = 4096;

/** How many bytes of text a host state may hold: the preset files' limit, checked before the
    text is decoded. Far beyond any state the product writes (about 3 KB), and little enough
    that reading one costs a host no more than opening a preset. */
constexpr int maxStateBytes = 1048576;
} // namespace plx
