#pragma once

// The user's trash, where deleted presets and folders go so that the desktop's file manager
// can put them back. On Linux and the BSDs it is the freedesktop.org home trash: the folder
// Trash under $XDG_DATA_HOME (an absolute path), else under ~/.local/share, with files/
// holding the items and info/ one ".trashinfo" per item naming where it came from and
// when. Its folders are made when missing, and an item whose name is taken there gets a
// numbered one. Elsewhere the system's own trash serves. Message thread (file work).

#include <juce_core/juce_core.h>

namespace plx
{
/** Whether the trash can take items now; makes its folders when they are missing. */
bool trashIsAvailable();

/** Moves a file or a folder (with everything in it) into the trash; false when the item is
    missing or could not be moved, and then stays where it was. */
bool moveToTrash(const juce::File& item);

/** The form the trash keeps an original location in: the path's UTF-8 bytes, with every
    byte but the letters, digits, "-", "_", ".", "~" and "/" written as "%" and two
    upper-case hexadecimal digits. */
juce::String trashInfoPath(const juce::String& path);
} // namespace plx
