// The desktops' display files kept in step with a change, without a desktop: a table of files of each
// format, valid ones (rewritten, or left alone where they set nothing for the output) and ones that are
// not valid as the desktop's own reader reads them, or not of its tool's shape (left as they are, with
// why). Each is held against the desktop's real reader (RealReaders.h): GLib's key file reader for
// LXDE's entry, QSettings for LXQt's settings, GMarkup with MATE's handlers for monitors.xml.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "DesktopFiles.h"
#include "RealReaders.h"

using namespace desktop_files;
using real_readers::Format;

namespace {

// 1280x720 at 59.94 Hz on DUMMY0, the only output connected, a mode named otherwise than its size.
winuser::OutputChange change() {
    // runTable uses this change unless a caller passes another, and refusals such as "turns DUMMY0
    // off" quote its output. A new output name here means new expected texts in the tables.
    winuser::OutputChange c;
    c.output = "DUMMY0";
    c.width = 1280;
    c.height = 720;
    c.refresh = 59.940;
    c.primary = true;
    // MATE's edit depends on this list: a configuration in monitors.xml counts only when it is the
    // one for the outputs connected now.
    c.connected = {"DUMMY0"};
    // 0x4a is 74, one less than the 0x4b the LXQt table starts from, so a rewrite must change the
    // mode's number as well as its size and rate.
    c.modeId = 0x4a;
    c.modeName = "1280x720_59.94";
    return c;
}

// One row of a table. A row with three values keeps concerned at true. The text is a std::string
// because many rows are built at run time from a good file by one replacement or addition.
struct Case {
    const char* name;
    std::string text;
    // Empty for a valid file, else a part of why it is left as it is.
    const char* refused;
    // Compared only for valid files. The rows that pass false hold a well-formed file that sets
    // nothing for the output, where the edit must give no reason and claim no concern.
    bool concerned = true;  // a valid file sets the output at login
};

// Replaces the first occurrence only, in its own copy, so the caller's good text can serve the
// next row. A pattern that occurs earlier in the file than meant would change the wrong place.
std::string with(std::string text, const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    // A missing pattern fails the test but still returns the text. Without this check replace
    // would throw at npos while the table is being built, and none of its rows would run.
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

// Puts each row through our edit and then through the desktop's reader, with the same text and
// change. The checks are EXPECTs, so one failing row does not hide those after it, and the trace
// names the row.
void runTable(Format format, const std::vector<Case>& cases, const winuser::OutputChange& c = change()) {
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const winuser::FileEdit e = real_readers::edit(format, k.text, c);
        // An empty string marks a valid file, so refused must never be null: it is dereferenced
        // here.
        if (*k.refused) {
            EXPECT_NE(e.why.find(k.refused), std::string::npos) << e.why;
            // The reason goes out as one line on standard error, so text taken from the file must
            // not break it. The MATE row with a line feed in an output's name puts this to the
            // test.
            EXPECT_EQ(e.why.find('\n'), std::string::npos) << e.why;
        } else {
            EXPECT_EQ(e.why, "");
            EXPECT_EQ(e.concerned, k.concerned);
            if (e.concerned) {
                // The good files hold another mode than the change, 1024x768 against 1280x720 for
                // example, so an edit that returns the text as it was has done nothing. Where the
                // file does not concern the output there is no rewrite to compare.
                EXPECT_NE(e.text, k.text);
            }
        }
        // Runs for refused rows too, so a refusal is held against the real reader as much as a
        // rewrite is. An empty string means the two agree; otherwise the string is the message
        // shown.
        EXPECT_EQ(real_readers::agreeWithRealReader(format, k.text, c), "");
    }
}

TEST(DesktopFiles, LxdeEntryIsRewrittenOnlyWhenGlibReadsItAsLxrandrWritesIt) {
    // The argument is what follows "--output DUMMY0" in the Exec= line. That is how a row can name
    // DUMMY0 a second time, or turn it off, through the helper alone.
    const std::string good = lxrandrFile("--mode 1024x768 --rate 85.00");
    runTable(
        Format::Lxde,
        {
            {"as lxrandr writes it", good, ""},
            {"comments and empty lines", "# saved by lxrandr\n\n" + good + "\n# end\n", ""},
            {"a translated name and another group",
             with(good, "Comment=", "Name[de]=LXRandR Autostart\nComment=") +
                 "\n[Desktop Action Off]\nName=Off\n",
             ""},
            {"no last newline", good.substr(0, good.size() - 1), ""},
            {"the output on --auto", lxrandrFile("--auto"), ""},
            {"another output's only",
             "[Desktop Entry]\nType=Application\nExec=sh -c 'xrandr --output DUMMY1 --off'\n", "", false},
            {"a second Exec= line", good + "Exec=sh -c 'xrandr --output DUMMY0 --mode 800x600'\n",
             "Exec= is there twice"},
            {"[Desktop Entry] twice", good + "[Desktop Entry]\nHidden=true\n",
             "group [Desktop Entry] is there twice"},
            {"a key twice", with(good, "OnlyShowIn=LXDE\n", "OnlyShowIn=LXDE\nOnlyShowIn=GNOME\n"),
             "OnlyShowIn= is there twice"},
            {"bytes that are not UTF-8", with(good, "Comment=Start", "Comment=\xff\xfe Start"), "UTF-8"},
            {"an overlong UTF-8 form", with(good, "Comment=Start", "Comment=\xc0\xaf"), "UTF-8"},
            {"a line GLib refuses", good + "not a key\n", "line 7: it is not a key=value line"},
            {"a key before any group", "Hidden=false\n" + good, "before the first group"},
            {"a group's name GLib refuses", good + "[Desktop ]Action]\n", "group's name"},
            {"another encoding", with(good, "Type=", "Encoding=ISO-8859-1\nType="), "encoding is not UTF-8"},
            {"a bad escape", with(good, "Comment=Start", "Comment=\\qStart"), "bad escape"},
            {"carriage returns", with(good, "Type=Application\n", "Type=Application\r\n"), "carriage return"},
            {"a second command", with(good, "--off'", "--off; touch $HOME/x'"), "plain arguments"},
            {"spaces around =", with(good, "Exec=", "Exec = "), "not a key=value line"},
            {"the output off", lxrandrFile("--off"), "turns DUMMY0 off"},
            {"a mode without a value", lxrandrFile("--mode --rate 60"), "a --mode twice or without a value"},
            {"--auto with a rate", lxrandrFile("--auto --rate 60"), "both --auto and a mode or rate"},
            {"an argument lxrandr does not write", lxrandrFile("--mode 1024x768 --brightness 0.5"),
             "an argument lxrandr does not write (--brightness)"},
            {"a rate twice", lxrandrFile("--mode 1024x768 --rate 60 --rate 85"), "a --rate twice"},
            {"the output twice", lxrandrFile("--mode 1024x768 --output DUMMY0 --mode 800x600"),
             "names DUMMY0 twice"},
            {"no Exec=", with(good, "Exec=", "TryExec="), "no Exec="},
        });
}

TEST(DesktopFiles, LxqtSettingsAreRewrittenOnlyWhenQSettingsReadsThemAsTheLoaderWritesThem) {
    // 0x4b is written in decimal, which is why the last row removes "currentMode=75". The file has
    // 16 blocks, and the counts 15 and 17 in the table lie just below and just above that.
    const std::string good = lxqtSettings(0x4b, 1024, 768, "84.99668884277344");
    std::string crlf;
    // Turns each line feed into a carriage return and line feed and copies every other character.
    // This file is valid for LXQt, while the LXDE table refuses a carriage return.
    for (char ch : good) crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
    // Lines added after good belong to [currentConfig], so a second "settings\1\currentMode" there
    // repeats the key. QSettings gives keys under [General] no group prefix and takes a backslash
    // as the separator, so "currentConfig\settings\1\name" there is the same key as
    // "settings\1\name" in [currentConfig]. Block "02" is refused because an array is read by
    // plain indexes, which would ask for "2".
    runTable(
        Format::Lxqt,
        {
            {"as lxqt-config-monitor writes it", good, ""},
            {"with saved configurations and comments",
             "; monitor settings\n[General]\nversion=2\n\n" + good +
                 "\n[SavedConfigs]\nSavedSettings\\1\\name=Office\nSavedSettings\\size=1\n",
             ""},
            {"Windows line ends", crlf, ""},
            {"as the loader writes it back", "[General]\n__userfile__=true\n\n" + good, ""},
            {"another output's only",
             "[currentConfig]\nsettings\\1\\connected=false\nsettings\\1\\name=DUMMY1\nsettings\\size=1\n",
             "", false},
            {"[currentConfig] twice", good + "[currentConfig]\nsettings\\1\\currentMode=99\n",
             "group [currentConfig] is there twice"},
            {"a key of the output's block twice", good + "settings\\1\\currentMode=99\n",
             "key currentConfig/settings/1/currentMode is there twice"},
            {"a key given in [General] too", "[General]\ncurrentConfig\\settings\\1\\name=DUMMY3\n" + good,
             "is there twice"},
            {"more blocks than the count", with(good, "settings\\size=16", "settings\\size=15"),
             "disagrees with its blocks"},
            {"fewer blocks than the count", with(good, "settings\\size=16", "settings\\size=17"),
             "disagrees with its blocks"},
            {"no count", with(good, "settings\\size=16\n", ""), "disagrees with its blocks"},
            {"a count that is not a number", with(good, "settings\\size=16", "settings\\size=16x"),
             "not a number"},
            {"a block the loader does not read", with(good, "settings\\2\\name=", "settings\\02\\name="),
             "does not write"},
            {"an output twice", with(good, "name=DUMMY1\n", "name=DUMMY0\n"), "output DUMMY0 twice"},
            {"bytes that are not UTF-8", with(good, "settings\\1\\hash=", "settings\\1\\hash=\xfe"), "UTF-8"},
            {"a quoted value", with(good, "settings\\1\\hash=", "settings\\1\\hash=\"a;b\""),
             "is not one QSettings reads"},
            {"a comment after a value", with(good, "settings\\1\\rotation=1", "settings\\1\\rotation=1;2"),
             "is not one QSettings reads"},
            {"a line QSettings refuses", good + "garbage\n", "not a key=value line"},
            {"a mode that is not plain",
             with(good, "currentModeRate=84.99668884277344", "currentModeRate=@Variant(x)"),
             "currentModeRate of DUMMY0 is not a plain value"},
            {"no mode for the output", with(good, "settings\\1\\currentMode=75\n", ""), "names no mode"},
        });
}

TEST(DesktopFiles, MonitorsXmlIsRewrittenOnlyWhenGmarkupReadsItAsMateWritesIt) {
    const std::string good = mateFile("1024", "768", "60");
    // The configuration of this machine's outputs (DUMMY0 alone) is the second.
    const std::size_t second = good.rfind("<configuration>");
    // Keeps everything before the second configuration and lets with() search only from there. On
    // the whole file its first match could lie in the other configuration, which the edit does not
    // use for this machine.
    auto inSecond = [&](const std::string& from, const std::string& to) {
        return good.substr(0, second) + with(good.substr(second), from, to);
    };
    // With DUMMY2 connected as well, neither configuration describes the outputs. The same good
    // file is then valid but sets nothing at login, which needs a run of its own because a change
    // applies to a whole table.
    winuser::OutputChange other = change();
    other.connected = {"DUMMY0", "DUMMY2"};
    runTable(Format::Mate, {{"no configuration of the outputs connected now", good, "", false}}, other);
    runTable(
        Format::Mate,
        {
            {"as MATE writes it", good, ""},
            {"with an XML declaration", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + good, ""},
            {"entities of XML's own", inSecond("<vendor>?\?\?</vendor>", "<vendor>&#63;&#x3f;&#63;</vendor>"),
             ""},
            {"an output twice in the configuration",
             inSecond("      <output name=\"DUMMY1\">", "      <output name=\"DUMMY0\">"),
             "output DUMMY0 is there twice in one configuration"},
            {"a value twice", inSecond("<height>768</height>", "<height>768</height><height>600</height>"),
             "output DUMMY0 has <height> twice"},
            {"bytes that are not UTF-8", inSecond("<vendor>?\?\?</vendor>", "<vendor>\xe9\x80</vendor>"),
             "UTF-8"},
            {"an entity of a DOCTYPE",
             "<!DOCTYPE monitors [<!ENTITY w \"1280\">]>\n" +
                 inSecond("<width>1024</width>", "<width>&w;</width>"),
             "DOCTYPE"},
            {"an entity GMarkup does not know", inSecond("<vendor>?\?\?</vendor>", "<vendor>&nbsp;</vendor>"),
             "not XML's own"},
            {"a carriage return in a value", inSecond("<rate>60</rate>", "<rate>60\r</rate>"), "carriage return"},
        {"a name over two lines", inSecond("<output name=\"DUMMY1\">", "<output name=\"DUMMY\n1\">"),
         "spans lines"},
        {"an empty entity", inSecond("<vendor>?\?\?</vendor>", "<vendor>&;</vendor>"), "not XML's own"},
            {"a bare &", inSecond("<vendor>?\?\?</vendor>", "<vendor>A&B</vendor>"), "starts no entity"},
            {"a comment in a value", inSecond("<width>1024</width>", "<width>10<!-- -->24</width>"),
             "<width> holds more than its value"},
            {"CDATA", inSecond("<width>1024</width>", "<width><![CDATA[1024]]></width>"), "CDATA"},
            {"an output's name of a line feed and an escape, twice",
             inSecond("<output name=\"DUMMY0\">",
                      "<output name=\"&#10;\x1b[2J\"></output><output name=\"&#10;\x1b[2J\">"),
             "output ??[2J is there twice"},
            {"an attribute twice",
             inSecond("<output name=\"DUMMY0\">", "<output name=\"DUMMY0\" name=\"DUMMY3\">"),
             "attribute name twice"},
            {"an empty element", inSecond("<clone>no</clone>", "<clone/>"), "is empty"},
            {"a value MATE does not write", inSecond("<primary>yes</primary>", "<scale>2</scale>"),
             "not a value MATE writes"},
            {"more after the element", good + "<monitors version=\"1\"></monitors>\n", "more after"},
            {"a close tag of another element", inSecond("</height>", "</width>"), "does not close <height>"},
            {"GNOME's", "<monitors version=\"2\">\n  <configuration>\n  </configuration>\n</monitors>\n",
             "version is not 1"},
            {"cut short", good.substr(0, good.rfind("</configuration>")), "is not closed"},
            {"the output off there", inSecond("<width>1024</width>", ""), "names no mode"},
        });
}

// MATE's reader knows a half turn as upside_down.
TEST(DesktopFiles, MateRotationsAreThoseMateReads) {
    // Indexed by quarter turns, so the order matters: turn 2 gives a rotation of 180 and must be
    // written as upside_down.
    const char* const names[] = {"normal", "left", "upside_down", "right"};
    for (unsigned turn = 0; turn < 4; ++turn) {
        winuser::OutputChange c = change();
        c.rotation = turn * 90;
        const winuser::FileEdit e = winuser::editMateMonitors(mateFile("1024", "768", "60"), c);
        // Ends the test at the first refusal, since the text of a refused edit would say nothing
        // about the rotation's name.
        ASSERT_EQ(e.why, "");
        // The search includes both tags, so the name must be the element's whole value.
        EXPECT_NE(e.text.find(std::string("<rotation>") + names[turn] + "</rotation>"), std::string::npos)
            << turn;
    }
}

}  // namespace
