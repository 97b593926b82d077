#include "display/ModeList.h"

#include <charconv>
#include <cstring>
#include <string>

namespace {

const char LinePrefix[] = " Mode:";

void PrepareModeRecord(DEVMODEA& Mode) {
    Mode.dmSize = sizeof(DEVMODEA);
    Mode.dmDriverExtra = 0;
}

// The mode number a list line was made from: the digits right after its " Mode:" prefix. False for
// a line that does not start that way or whose number does not fit in a DWORD.
bool ModeNumberOfLine(const String& Line, DWORD& ModeNum) {
    const std::size_t PrefixLength = sizeof(LinePrefix) - 1;
    if (Line.compare(0, PrefixLength, LinePrefix) != 0) return false;
    unsigned long long Value = 0;
    std::size_t Pos = PrefixLength;
    for (; Pos < Line.size() && Line[Pos] >= '0' && Line[Pos] <= '9'; ++Pos) {
        Value = Value * 10 + static_cast<unsigned>(Line[Pos] - '0');
        if (Value > 0xFFFFFFFFull) return false;
    }
    if (Pos == PrefixLength) return false;
    ModeNum = static_cast<DWORD>(Value);
    return true;
}

}  // namespace

String ModeLine(DWORD ModeNum, const DEVMODEA& Mode) {
    // Built in one buffer: a listing makes one line per mode, and a string per piece would cost a
    // dozen allocations for each.
    static const char Run10[] = "          ";
    static const char Run22[] = "                      ";
    char Buffer[sizeof(LinePrefix) + sizeof(Run10) + sizeof(Run22) + 5 * 10 + 2 * 3 + 3];
    char* Out = Buffer;
    const auto Put = [&Out](const char* Text, std::size_t Length) {
        std::memcpy(Out, Text, Length);
        Out += Length;
    };
    const auto PutNumber = [&Out](DWORD Value) { Out = std::to_chars(Out, Out + 10, Value).ptr; };
    Put(LinePrefix, sizeof(LinePrefix) - 1);
    PutNumber(ModeNum);
    Put(Run10, sizeof(Run10) - 1);
    PutNumber(Mode.dmPelsWidth);
    Put(" x ", 3);
    PutNumber(Mode.dmPelsHeight);
    Put(" x ", 3);
    PutNumber(Mode.dmBitsPerPel);
    Put(Run22, sizeof(Run22) - 1);
    PutNumber(Mode.dmDisplayFrequency);
    Put(" Hz", 3);
    return String(Buffer, static_cast<std::size_t>(Out - Buffer));
}

void ListModes(TStrings& Lines) {
    DEVMODEA Mode;
    std::memset(&Mode, 0, sizeof Mode);
    for (DWORD ModeNum = 0;; ++ModeNum) {
        PrepareModeRecord(Mode);
        if (!EnumDisplaySettingsA(nullptr, ModeNum, &Mode)) break;
        Lines.Add(ModeLine(ModeNum, Mode));
    }
}

void SetSelectedMode(const TStrings& Lines, int ItemIndex) {
    // The selected position is the mode number while the list holds one enumeration. After a second
    // press of the listing button it is not, so the number is read from the line itself; a line of
    // any other form falls back to its position.
    DWORD ModeNum = static_cast<DWORD>(ItemIndex);  // -1 is ENUM_CURRENT_SETTINGS
    if (ItemIndex >= 0 && ItemIndex < Lines.Count()) ModeNumberOfLine(Lines.Strings(ItemIndex), ModeNum);

    DEVMODEA Mode;
    std::memset(&Mode, 0, sizeof Mode);
    PrepareModeRecord(Mode);
    // A failed query leaves no mode in the record; passing it on could set a mode no line shows.
    if (!EnumDisplaySettingsA(nullptr, ModeNum, &Mode)) return;
    ChangeDisplaySettingsA(&Mode, CDS_UPDATEREGISTRY);
}
