// The user's autostart entry for the restore command: where it lands, that a desktop's own launcher
// (GLib's, through `gio launch`) starts exactly the command it names whatever the path holds, and which
// entries already there are left alone.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "TestSupport.h"
#include "winuser/Autostart.h"

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

// Points HOME and XDG_CONFIG_HOME at temporary folders, calls winuser::writeAutostartEntry and
// looks at what is then on disk. The call also returns true when it leaves an existing file alone,
// so the tests compare the file itself, with autostartEntryFor giving the expected text. entryPath
// lies under the fixture's own configuration folder, so it names the written entry only while
// XDG_CONFIG_HOME has the fixture's value.
class Autostart : public ::testing::Test {
protected:
    std::string entryPath() const { return config / "autostart/screenmodes-restore.desktop"; }

    // A program at path that records the path it was started by, for `gio launch` to start.
    static void makeRecorder(const std::string& path, const std::string& record) {
        // The script prints $0 without a newline, so the record equals the starting path byte for
        // byte. The record's path stands in single quotes inside the script and so must hold none
        // itself.
        fs::create_directories(fs::path(path).parent_path());
        // Written whole, then renamed into place: the record is complete once it is there.
        writeFile(path, "#!/bin/sh\nprintf '%s' \"$0\" > '" + record + ".part' && mv '" + record +
                            ".part' '" + record + "'\n");
        ::chmod(path.c_str(), 0755);
    }

    // Declared before the two environment members, whose initialisers read these paths: members
    // are initialised in the order of declaration.
    TempDir home, config;
    ScopedEnv homeEnv{"HOME", home.path().c_str()};
    ScopedEnv xdg{"XDG_CONFIG_HOME", config.path().c_str()};
};

TEST_F(Autostart, LandsInTheConfigHomeAsXdgSaysAndSkipsWhatIsNotAnAbsoluteFolder) {
    struct Case {
        const char* xdg;
        std::string folder;
    } cases[] = {
        {config.path().c_str(), config.path()},
        {nullptr, home / ".config"},
        {"", home / ".config"},
        {"relative/config", home / ".config"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.xdg ? c.xdg : "(unset)");
        ScopedEnv env{"XDG_CONFIG_HOME", c.xdg};
        // Three of the cases share the folder under HOME, so an entry left by the case before
        // would otherwise satisfy the checks below.
        fs::remove_all(c.folder + "/autostart");
        std::string error;
        ASSERT_TRUE(winuser::writeAutostartEntry("/opt/screen modes/screenmodes-restore", error)) << error;
        const std::string entry = c.folder + "/autostart/screenmodes-restore.desktop";
        struct stat st;
        // lstat does not follow links, so a symbolic link here would show as a link and fail the
        // regular-file check.
        ASSERT_EQ(::lstat(entry.c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_mode & 0022, 0u) << "group- or world-writable";
        EXPECT_EQ(readFile(entry), winuser::autostartEntryFor("/opt/screen modes/screenmodes-restore"));
        // Nothing else: no temporary file left beside it.
        EXPECT_EQ(std::distance(fs::directory_iterator(c.folder + "/autostart"), fs::directory_iterator()),
                  1);
    }
}

TEST_F(Autostart, GlibStartsExactlyTheNamedCommandWhateverItsPathHolds) {
    // The folder names carry characters that mean something to a desktop entry (%u, %f), to its
    // quoting (quotes, backtick, dollar, backslash) or to a shell; one folder name ends in a
    // backslash, right before the slash.
    const std::string names[] = {
        "plain/screenmodes-restore",
        "with space/screenmodes-restore",
        "per%cent %u %f/screenmodes-restore",
        "quote\"s 'and' `back`ticks/screenmodes-restore",
        "dollar $HOME and \\backslash\\/screenmodes-restore",
        "~tilde #hash ;semi &amp |pipe <lt> (paren) *star ?q=/screenmodes-restore",
        "Режимы экрана/screenmodes-restore",
    };
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const std::string program = home / name;
        const std::string record = home / "record";
        // The name before left its record here; without this the wait below would end at once on
        // the old one.
        fs::remove(record);
        makeRecorder(program, record);
        std::string error;
        ASSERT_TRUE(winuser::writeAutostartEntry(program, error)) << error;

        int code = -1;
        const std::string validate = run("desktop-file-validate '" + entryPath() + "' 2>&1", &code);
        EXPECT_EQ(code, 0) << validate;
        // A warning counts as a failure too, even when the validator exits with 0.
        EXPECT_EQ(validate, "");

        const std::string launch = run("gio launch '" + entryPath() + "' 2>&1", &code);
        ASSERT_EQ(code, 0) << launch << readFile(entryPath());
        // The launcher may return before the program has run, so the record is waited for. The
        // rename in makeRecorder means that it is whole as soon as it exists; after 60 seconds the
        // comparison below fails instead.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!fs::exists(record) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(readFile(record), program) << readFile(entryPath());
    }
}

TEST_F(Autostart, APathThatNoEntryCanHoldIsRefusedAndNothingIsWritten) {
    // A byte that is not UTF-8, a newline and a tab each have to be refused with a message, before
    // an entry appears on disk.
    const std::string paths[] = {"/opt/bad\xff/screenmodes-restore", "/opt/new\nline/screenmodes-restore",
                                 "/opt/tab\t/screenmodes-restore", ""};
    for (const std::string& path : paths) {
        std::string error;
        EXPECT_FALSE(winuser::writeAutostartEntry(path, error));
        EXPECT_NE(error, "");
        EXPECT_FALSE(fs::exists(entryPath()));
    }
}

// An entry gives way when it is just what autostartEntryFor writes, whatever command it names. One
// line added, or a changed command, makes it the user's, and it then has to stay byte for byte.
TEST_F(Autostart, OnlyAnEntryOfOursIsReplaced) {
    const std::string ours = "/usr/bin/screenmodes-restore";
    const std::string before = "/home/me/src/screenmodes/build/release/ui/screenmodes-restore";
    struct Case {
        const char* what;
        std::string text;  // what is there before
        bool replaced;
    } cases[] = {
        {"ours, for another command (the program moved)", winuser::autostartEntryFor(before), true},
        {"ours, turned off by the user",
         winuser::autostartEntryFor(before) + "X-GNOME-Autostart-enabled=false\n", false},
        {"the user's, hiding the system entry",
         "[Desktop Entry]\nType=Application\nName=Screen mode restore\n"
         "Exec=screenmodes-restore\nHidden=true\n",
         false},
        {"ours with its command edited",
         [&] {
             // Puts "nice " in front of the command and leaves the rest as generated, so the edit
             // is as small as a user's might be.
             std::string text = winuser::autostartEntryFor(before);
             text.replace(text.find("Exec="), 5, "Exec=nice ");
             return text;
         }(),
         false},
        {"empty", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::create_directories(config / "autostart");
        writeFile(entryPath(), c.text);
        std::string error;
        // Leaving the user's entry alone is a success as well, so the result is true in both kinds
        // of case.
        ASSERT_TRUE(winuser::writeAutostartEntry(ours, error)) << error;
        EXPECT_EQ(readFile(entryPath()), c.replaced ? winuser::autostartEntryFor(ours) : c.text);
    }

    // An up-to-date entry is not written again.
    struct stat was, is;
    ASSERT_EQ(::stat(entryPath().c_str(), &was), 0);
    std::string error;
    // The loop's last case leaves an empty file, so the current entry is put in place first and
    // its inode number is read after that write.
    writeFile(entryPath(), winuser::autostartEntryFor(ours));
    ASSERT_EQ(::stat(entryPath().c_str(), &was), 0);
    ASSERT_TRUE(winuser::writeAutostartEntry(ours, error)) << error;
    ASSERT_EQ(::stat(entryPath().c_str(), &is), 0);
    // A new file renamed into place would bring another inode number; the same one shows that the
    // entry was not swapped.
    EXPECT_EQ(was.st_ino, is.st_ino);
}

TEST_F(Autostart, NeverWritesThroughALinkOrOverAFolder) {
    fs::create_directories(config / "autostart");
    const std::string target = home / "elsewhere.desktop";
    writeFile(target, "the user's own file\n");
    fs::create_symlink(target, entryPath());
    std::string error;
    EXPECT_TRUE(winuser::writeAutostartEntry("/usr/bin/screenmodes-restore", error)) << error;
    // Both ends are checked: the link is still a link, and the file it points to keeps its text.
    EXPECT_TRUE(fs::is_symlink(entryPath()));
    EXPECT_EQ(readFile(target), "the user's own file\n");

    // This removes the link and not its target, which frees the name for a folder.
    fs::remove(entryPath());
    fs::create_directory(entryPath());
    EXPECT_TRUE(winuser::writeAutostartEntry("/usr/bin/screenmodes-restore", error)) << error;
    EXPECT_TRUE(fs::is_directory(entryPath()));
}

TEST_F(Autostart, AFolderThatCannotBeMadeIsAnError) {
    // A regular file has the folder's name, so the folder cannot be created and the call has to
    // fail with a message that names it.
    writeFile(config / "autostart", "a file where the folder should be\n");
    std::string error;
    EXPECT_FALSE(winuser::writeAutostartEntry("/usr/bin/screenmodes-restore", error));
    EXPECT_NE(error.find("autostart"), std::string::npos) << error;
}

}  // namespace
