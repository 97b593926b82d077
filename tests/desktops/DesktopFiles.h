// The desktops' display files as their own tools write them, for the tests of keeping them in step.
#pragma once

#include <string>

namespace desktop_files {

// What MATE's display settings would have written for DUMMY0 alone, and for a set of outputs this
// machine does not have.
inline std::string mateFile(const char* width, const char* height, const char* rate) {
    return std::string(
               "<monitors version=\"1\">\n"
               "  <!-- written by MATE's display settings -->\n"
               "  <configuration>\n"
               "      <clone>no</clone>\n"
               "      <output name=\"DUMMY0\">\n"
               "          <vendor>HWP</vendor>\n"
               "          <product>0x2847</product>\n"
               "          <serial>0x00000000</serial>\n"
               "          <width>1920</width>\n"
               "          <height>1080</height>\n"
               "          <rate>60</rate>\n"
               "          <x>0</x>\n"
               "          <y>0</y>\n"
               "          <rotation>normal</rotation>\n"
               "          <reflect_x>no</reflect_x>\n"
               "          <reflect_y>no</reflect_y>\n"
               "          <primary>yes</primary>\n"
               "      </output>\n"
               "      <output name=\"DUMMY1\">\n"
               "          <vendor>HWP</vendor>\n"
               "          <product>0x2847</product>\n"
               "          <serial>0x00000000</serial>\n"
               "      </output>\n"
               "  </configuration>\n"
               "  <configuration>\n"
               "      <clone>no</clone>\n"
               "      <output name=\"DUMMY0\">\n"
               "          <vendor>?\?\?</vendor>\n"
               "          <product>0x0000</product>\n"
               "          <serial>0x00000000</serial>\n"
               "          <width>") +
           width + "</width>\n          <height>" + height + "</height>\n          <rate>" + rate +
           "</rate>\n"
           "          <x>0</x>\n"
           "          <y>0</y>\n"
           "          <rotation>normal</rotation>\n"
           "          <reflect_x>no</reflect_x>\n"
           "          <reflect_y>no</reflect_y>\n"
           "          <primary>yes</primary>\n"
           "      </output>\n"
           "      <output name=\"DUMMY1\">\n"
           "      </output>\n"
           "  </configuration>\n"
           "</monitors>\n";
}

// lxrandr's autostart entry as it saves it (GKeyFile's text), with xrandr's arguments; DUMMY1 comes
// after DUMMY0 as an output lxrandr turned off.
inline std::string lxrandrFile(const std::string& dummy0) {
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=LXRandR autostart\n"
           "Comment=Start xrandr with settings done in LXRandR\n"
           "Exec=sh -c 'xrandr --output DUMMY0 " +
           dummy0 +
           " --output DUMMY1 --off'\n"
           "OnlyShowIn=LXDE\n";
}

// lxqt-config-monitor's settings as LXQt 2.1 saves them (Qt's INI text, the keys of each group in
// order): a block for every output of the screen (DUMMY0 to DUMMY15, the others not connected), DUMMY0's
// in the mode of that id, size and rate. The loader applies them only with every output there.
inline std::string lxqtSettings(unsigned id, unsigned width, unsigned height, const std::string& rate) {
    std::string text = "[currentConfig]\n";
    for (int n = 0; n < 16; ++n) {
        const std::string k = "settings\\" + std::to_string(n + 1) + "\\";
        if (n == 0)
            text += k + "connected=true\n" + k + "currentMode=" + std::to_string(id) + "\n" + k +
                    "currentModeHeight=" + std::to_string(height) + "\n" + k + "currentModeRate=" + rate + "\n" +
                    k + "currentModeWidth=" + std::to_string(width) + "\n" + k + "enabled=true\n" + k + "hash=\n" +
                    k + "name=DUMMY0\n" + k + "primary=true\n" + k + "rotation=1\n" + k + "xPos=0\n" + k +
                    "yPos=0\n";
        else
            text += k + "connected=false\n" + k + "hash=\n" + k + "name=DUMMY" + std::to_string(n) + "\n";
    }
    return text + "settings\\size=16\n";
}

}  // namespace desktop_files
