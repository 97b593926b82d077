// A Wayland compositor for the tests, with no surfaces: outputs and their modes only, offered through
// one of the output protocols, for what a real compositor cannot show without a GPU (several modes per
// output, a real switch, a refused mode, an output removed).
//
//   test-compositor --protocol kde|kde-priority|kde-registry|wlr --socket NAME --outputs FILE [--control PATH]
//
// NAME is the Wayland socket (in XDG_RUNTIME_DIR, as WAYLAND_DISPLAY names it). FILE describes the
// outputs, one statement a line (# starts a comment):
//   output NAME [x=X] [y=Y] [scale=S] [transform=T] [enabled=0|1] [custom=WxH@MILLIHERTZ]
//                                        (custom: what an output without modes shows while on)
//   mode WxH@MILLIHERTZ [current] [preferred] [refused|ignored]     (a mode of the output above)
//   order NAME...                                                   (the first is the primary)
// "ready" on standard output says the socket is there. The control channel, a Unix socket at PATH,
// takes one command a line and answers each with one line, "ok[ ...]" or "error ...":
//   remove NAME           the output goes, as a monitor unplugged
//   set-mode NAME INDEX   the output shows its mode number INDEX, as if chosen by someone else
//   order NAME...         a new order of the outputs
//   fail-next             the next configuration a client applies fails
//   before-next-apply COMMAND...  runs the command just before the next configuration a client
//                         applies, as a change someone else makes meanwhile
//   requests              "ok " and what clients asked since the last time, "; " between requests
//   request-count         "ok N": how many requests of any interface (wl_display.sync too) clients
//                         have sent in all, for counting round trips
//   connection-count      "ok N": how many clients have connected in all
//   quit                  the compositor ends
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <wayland-server-core.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Model.h"
#include "Protocols.h"

namespace testcompositor {

namespace {

struct Protocol {
    const char* name;
    void (*add)(wl_display*, Model&);
};

// Each protocol module is one entry.
const Protocol protocols[] = {
    {"kde", addKdeProtocols},
    {"kde-priority", addKdePriorityProtocols},
    {"kde-registry", addKdeRegistryProtocols},
    {"wlr", addWlrProtocols},
};

[[noreturn]] void fail(const std::string& why) {
    std::fprintf(stderr, "test-compositor: %s\n", why.c_str());
    std::exit(2);
}

std::vector<std::string> words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> out;
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

void readOutputs(const char* path, Model& model) {
    std::ifstream in(path);
    if (!in) fail(std::string("cannot read ") + path);
    std::vector<Output> outputs;
    std::vector<std::string> order;
    int n = 0;
    for (std::string line; std::getline(in, line);) {
        ++n;
        const std::string where = std::string(path) + ":" + std::to_string(n) + ": ";
        if (auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
        const std::vector<std::string> w = words(line);
        if (w.empty()) continue;
        if (w[0] == "output" && w.size() >= 2) {
            Output o;
            o.name = w[1];
            for (std::size_t i = 2; i < w.size(); ++i) {
                const auto eq = w[i].find('=');
                if (eq == std::string::npos) fail(where + "expected key=value: " + w[i]);
                const std::string key = w[i].substr(0, eq), value = w[i].substr(eq + 1);
                if (key == "x")
                    o.x = std::stoi(value);
                else if (key == "y")
                    o.y = std::stoi(value);
                else if (key == "scale")
                    o.scale = std::stod(value);
                else if (key == "transform")
                    o.transform = std::stoi(value);
                else if (key == "enabled")
                    o.enabled = value != "0";
                else if (key == "custom" && std::sscanf(value.c_str(), "%dx%d@%d", &o.customWidth,
                                                        &o.customHeight, &o.customRefresh) == 3)
                    ;
                else
                    fail(where + "unknown key " + key);
            }
            outputs.push_back(o);
        } else if (w[0] == "mode" && w.size() >= 2 && !outputs.empty()) {
            Mode m;
            if (std::sscanf(w[1].c_str(), "%dx%d@%d", &m.width, &m.height, &m.refresh) != 3)
                fail(where + "expected WxH@MILLIHERTZ: " + w[1]);
            Output& o = outputs.back();
            m.id = std::uint32_t(o.modes.size() + 1);
            for (std::size_t i = 2; i < w.size(); ++i) {
                if (w[i] == "current")
                    o.currentMode = m.id;
                else if (w[i] == "preferred")
                    m.preferred = true;
                else if (w[i] == "refused")
                    m.outcome = Mode::Outcome::refused;
                else if (w[i] == "ignored")
                    m.outcome = Mode::Outcome::ignored;
                else
                    fail(where + "unknown mode flag " + w[i]);
            }
            o.modes.push_back(m);
        } else if (w[0] == "order") {
            order.assign(w.begin() + 1, w.end());
        } else {
            fail(where + "cannot read: " + line);
        }
    }
    for (Output& o : outputs) model.addOutput(std::move(o));
    if (!order.empty() && !model.setOrder(order))
        fail(std::string(path) + ": the order must name every output once");
}

// The control channel: one client at a time, one line in, one line out.
struct Control {
    Model* model = nullptr;
    unsigned long long requests = 0;
    unsigned long long connections = 0;  // clients that connected, ever
    wl_listener clientCreated{};
    wl_display* display = nullptr;
    wl_event_loop* loop = nullptr;
    int listener = -1;
    std::string path;
    struct Client {
        Control* control;
        int fd;
        wl_event_source* source;
        std::string buffer;
    };
};

std::string command(Control& c, const std::string& line) {
    const std::vector<std::string> w = words(line);
    if (w.empty()) return "error empty command";
    if (w[0] == "remove" && w.size() == 2)
        return c.model->removeOutput(w[1]) ? "ok" : "error no output " + w[1];
    if (w[0] == "set-mode" && w.size() == 3)
        return c.model->setMode(w[1], std::strtoul(w[2].c_str(), nullptr, 10)) ? "ok" : "error no such mode";
    if (w[0] == "order" && w.size() >= 2)
        return c.model->setOrder({w.begin() + 1, w.end()}) ? "ok"
                                                           : "error the order must name every output once";
    if (w[0] == "before-next-apply" && w.size() >= 2) {
        const std::string later = line.substr(line.find(w[1]));
        c.model->beforeNextApply([&c, later] { command(c, later); });
        return "ok";
    }
    if (w[0] == "fail-next" && w.size() == 1) {
        c.model->failNextApply();
        return "ok";
    }
    if (w[0] == "requests" && w.size() == 1) {
        std::string out = "ok";
        const std::vector<std::string> log = c.model->takeRequestLog();
        for (std::size_t i = 0; i < log.size(); ++i) out += (i ? "; " : " ") + log[i];
        return out;
    }
    if (w[0] == "request-count" && w.size() == 1) return "ok " + std::to_string(c.requests);
    if (w[0] == "connection-count" && w.size() == 1) return "ok " + std::to_string(c.connections);
    if (w[0] == "quit" && w.size() == 1) {
        wl_display_terminate(c.display);
        return "ok";
    }
    return "error unknown command: " + line;
}

int onControlData(int fd, std::uint32_t mask, void* data) {
    auto* client = static_cast<Control::Client*>(data);
    char buffer[4096];
    const ssize_t n = (mask & WL_EVENT_READABLE) ? ::read(fd, buffer, sizeof buffer) : 0;
    if (n <= 0) {
        wl_event_source_remove(client->source);
        ::close(fd);
        delete client;
        return 0;
    }
    client->buffer.append(buffer, std::size_t(n));
    for (std::size_t eol; (eol = client->buffer.find('\n')) != std::string::npos;) {
        const std::string reply = command(*client->control, client->buffer.substr(0, eol)) + "\n";
        client->buffer.erase(0, eol + 1);
        // Replies are short; a client that does not read them is the test's own fault.
        if (::write(fd, reply.data(), reply.size()) < 0) break;
    }
    return 0;
}

int onControlConnect(int fd, std::uint32_t, void* data) {
    auto* control = static_cast<Control*>(data);
    const int client = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) return 0;
    auto* c = new Control::Client{control, client, nullptr, {}};
    c->source = wl_event_loop_add_fd(control->loop, client, WL_EVENT_READABLE, onControlData, c);
    return 0;
}

void openControl(Control& c, const char* path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (std::strlen(path) >= sizeof address.sun_path) fail(std::string("control path too long: ") + path);
    std::strcpy(address.sun_path, path);
    c.listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (c.listener < 0 || ::bind(c.listener, reinterpret_cast<sockaddr*>(&address), sizeof address) < 0 ||
        ::listen(c.listener, 4) < 0)
        fail(std::string("cannot listen on ") + path + ": " + std::strerror(errno));
    c.path = path;
    wl_event_loop_add_fd(c.loop, c.listener, WL_EVENT_READABLE, onControlConnect, &c);
}

void countRequest(void* control, wl_protocol_logger_type type, const wl_protocol_logger_message*) {
    if (type == WL_PROTOCOL_LOGGER_REQUEST) ++static_cast<Control*>(control)->requests;
}

int onSignal(int, void* display) {
    wl_display_terminate(static_cast<wl_display*>(display));
    return 0;
}

}  // namespace

}  // namespace testcompositor

int main(int argc, char** argv) {
    using namespace testcompositor;
    const char *protocol = nullptr, *socket = nullptr, *outputs = nullptr, *control = nullptr;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--protocol")
            protocol = argv[i + 1];
        else if (option == "--socket")
            socket = argv[i + 1];
        else if (option == "--outputs")
            outputs = argv[i + 1];
        else if (option == "--control")
            control = argv[i + 1];
        else
            fail("unknown option " + option);
    }
    if (!protocol || !socket || !outputs || argc % 2 == 0)
        fail("usage: test-compositor --protocol NAME --socket NAME --outputs FILE [--control PATH]");
    const Protocol* chosen = nullptr;
    for (const Protocol& p : protocols)
        if (std::string(p.name) == protocol) chosen = &p;
    if (!chosen) fail(std::string("unknown protocol ") + protocol);

    Model model;
    readOutputs(outputs, model);
    wl_display* display = wl_display_create();
    if (!display || wl_display_add_socket(display, socket) != 0)
        fail(std::string("cannot open the Wayland socket ") + socket + ": " + std::strerror(errno));
    chosen->add(display, model);

    Control c;
    c.model = &model;
    c.display = display;
    c.loop = wl_display_get_event_loop(display);
    if (control) openControl(c, control);
    wl_display_add_protocol_logger(display, countRequest, &c);
    c.clientCreated.notify = [](wl_listener* listener, void*) {
        Control* control = wl_container_of(listener, control, clientCreated);
        ++control->connections;
    };
    wl_display_add_client_created_listener(display, &c.clientCreated);
    for (int s : {SIGTERM, SIGINT}) wl_event_loop_add_signal(c.loop, s, onSignal, display);
    std::signal(SIGPIPE, SIG_IGN);

    std::printf("ready\n");
    std::fflush(stdout);
    wl_display_run(display);
    if (!c.path.empty()) ::unlink(c.path.c_str());
    wl_display_destroy_clients(display);
    wl_display_destroy(display);
    return 0;
}
