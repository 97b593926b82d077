// The tests' client of KWin's output protocols from the shell (and for the test beds):
//   kde-outputs                     what the compositor shows (KdeOutputs.h's describe)
//   kde-outputs set NAME key=value... [NAME key=value...]
//                                   one configuration: mode=INDEX enabled=0|1 position=X,Y scale=S
//                                   transform=T priority=P; prints applied or failed
#include <cstdio>
#include <cstdlib>
#include <string>

#include "KdeOutputs.h"

int main(int argc, char** argv) {
    if (argc == 1) {
        kdetest::State state;
        std::string error;
        if (!kdetest::readState(nullptr, state, error)) {
            std::fprintf(stderr, "kde-outputs: %s\n", error.c_str());
            return 1;
        }
        std::fputs(kdetest::describe(state).c_str(), stdout);
        return 0;
    }
    if (std::string(argv[1]) != "set") {
        std::fprintf(stderr, "usage: kde-outputs [set NAME key=value...]\n");
        return 2;
    }
    std::vector<kdetest::Change> changes;
    for (int i = 2; i < argc; ++i) {
        const std::string word = argv[i];
        const auto eq = word.find('=');
        if (eq == std::string::npos) {
            changes.push_back({});
            changes.back().output = word;
            continue;
        }
        if (changes.empty()) return 2;
        kdetest::Change& c = changes.back();
        const std::string key = word.substr(0, eq), value = word.substr(eq + 1);
        if (key == "mode")
            c.mode = std::atoi(value.c_str());
        else if (key == "enabled")
            c.enabled = value != "0";
        else if (key == "position")
            c.position = {std::atoi(value.c_str()), std::atoi(value.c_str() + value.find(',') + 1)};
        else if (key == "scale")
            c.scale = std::atof(value.c_str());
        else if (key == "transform")
            c.transform = std::atoi(value.c_str());
        else if (key == "priority")
            c.priority = std::uint32_t(std::atoi(value.c_str()));
        else
            return 2;
    }
    const std::string answer = kdetest::apply(nullptr, changes);
    std::puts(answer.c_str());
    return answer == "applied" || answer == "failed" ? 0 : 1;
}
