// The part of TApplication that is the same on every platform: the title and the error box's text, and
// handing errors to the platform's error box.
#include "vcl/Application.h"

#include <cstdio>
#include <cstdlib>

#include "vcl/Text.h"

void TApplication::CreateFormFailed(const std::exception& E) {
    FCreateFailed = true;
    std::fprintf(stderr, "%s: %s\n", Title.c_str(), E.what());
    ShowException(E);
}

void TApplication::Run() {
    if (FCreateFailed) {
        // The program cannot go on without its window; a silent success would hide the fault.
        DestroyComponents();
        std::exit(1);
    }
    const int Status = FMainForm ? RunMainForm() : 0;
    FMainForm = nullptr;
    DestroyComponents();
    ShutDown();
    // A loop that the window system ended with a failure ends the process with that status once
    // everything is torn down; the program's own return is for a window closed.
    if (Status != 0) std::exit(Status);
}

void TApplication::HandleException(std::exception_ptr E) {
    try {
        std::rethrow_exception(E);
    } catch (const std::exception& Error) {
        ShowException(Error);
    } catch (...) {
        ShowException(Exception("Unknown error"));
    }
}

String TApplication::TitleOfPath(const String& Path) {
    const std::size_t Separator = Path.find_last_of(vcl::PathSeparators);
    String Name = Path.substr(Separator == String::npos ? 0 : Separator + 1);
    Name = Name.substr(0, Name.find('.'));
    // The first character stays as it is; in UTF-8 it may take several bytes.
    std::size_t First = Name.empty() ? 0 : 1;
    while (First < Name.size() && (static_cast<unsigned char>(Name[First]) & 0xC0) == 0x80) ++First;
    return Name.substr(0, First) + vcl::LowerCase(Name.substr(First));
}

String TApplication::ErrorBoxText(const String& Message) {
    if (Message.empty()) return Message;
    // The last byte of a UTF-8 sequence is above '.' exactly when its character is.
    return static_cast<unsigned char>(Message.back()) > '.' ? Message + "." : Message;
}
