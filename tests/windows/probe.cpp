// Built only by the Windows cross-compile check: proves that the mode listing and switch compile and
// link against the real display-settings API and the class library's Qt-free part.
#include <cstdio>
#include <vector>

#include "display/ModeList.h"
#include "vcl/SysUtils.h"

namespace {

class TVectorStrings : public TStrings {
public:
    int Add(const String& S) override {
        Lines.push_back(S);
        return static_cast<int>(Lines.size()) - 1;
    }
    int Count() const override { return static_cast<int>(Lines.size()); }
    String Strings(int Index) const override { return Lines.at(static_cast<std::size_t>(Index)); }

private:
    std::vector<String> Lines;
};

}  // namespace

int main() {
    TVectorStrings Lines;
    ListModes(Lines);
    for (int i = 0; i < Lines.Count(); ++i) std::puts(Lines.Strings(i).c_str());
    SetSelectedMode(Lines, -1);
    return 0;
}
