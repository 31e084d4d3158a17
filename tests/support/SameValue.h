#pragma once

// Whether two of the framework's values are the same, their types included (the framework's
// own comparison takes an int and a double of one number, or a string of its digits, as
// equal): what tests of readers and writers compare.

#include <juce_core/juce_core.h>

#include <cmath>

namespace sorvan::test
{
inline bool sameValue(const juce::var& a, const juce::var& b)
{
    if (a.isInt() != b.isInt() || a.isInt64() != b.isInt64() || a.isDouble() != b.isDouble() ||
        a.isBool() != b.isBool() || a.isString() != b.isString() || a.isVoid() != b.isVoid() ||
        a.isArray() != b.isArray() || a.isObject() != b.isObject())
        return false;
    if (const auto* x = a.getArray())
    {
        const auto* y = b.getArray();
        if (x->size() != y->size())
            return false;
        for (int i = 0; i < x->size(); ++i)
            if (!sameValue(x->getReference(i), y->getReference(i)))
                return false;
        return true;
    }
    if (auto* x = a.getDynamicObject())
    {
        auto* y = b.getDynamicObject();
        if (y == nullptr)
            return false;
        const auto &p = x->getProperties(), &q = y->getProperties();
        if (p.size() != q.size())
            return false;
        for (int i = 0; i < p.size(); ++i)
            if (p.getName(i) != q.getName(i) || !sameValue(*p.getVarPointerAt(i), *q.getVarPointerAt(i)))
                return false;
        return true;
    }
    if (a.isDouble())
        return (double)a == (double)b || (std::isnan((double)a) && std::isnan((double)b));
    return a == b && a.toString() == b.toString();
}
} // namespace sorvan::test
