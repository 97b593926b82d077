// A list of strings held in a vector: what the mode listing appends to, when no list box is at hand.
#pragma once

#include <vector>

#include "vcl/Classes.h"

class TVectorStrings : public TStrings {
public:
    int Add(const String& S) override {
        Lines.push_back(S);
        return static_cast<int>(Lines.size()) - 1;
    }
    int Count() const override { return static_cast<int>(Lines.size()); }
    String Strings(int Index) const override { return Lines.at(static_cast<std::size_t>(Index)); }
    std::vector<String> Lines;
};
