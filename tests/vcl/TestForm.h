// A form of the tests' own, read from the tests' resources, with every kind of control.
#pragma once

#include <string>

#include "vcl/ExtCtrls.h"
#include "vcl/Forms.h"
#include "vcl/StdCtrls.h"

class TTestForm : public TForm {
public:
    TLabel* Heading = nullptr;
    TBevel* Frame = nullptr;
    TListBox* List = nullptr;
    TButton* Ok = nullptr;
    TButton* Fail = nullptr;
    void OkClick(TObject* Sender) {
        ++OkClicks;
        LastSender = Sender;
    }
    void FailClick(TObject*) {
        ++FailClicks;
        throw Exception(FailMessage);
    }

    // ClassName picks the resource: TTESTFORM, or TBIGFONTFORM with the same components.
    explicit TTestForm(TComponent* Owner, const char* ClassName = "TTestForm") : TForm(Owner) {
        ReadForm(vcl::Published(ClassName)
                     .Field("Heading", &TTestForm::Heading)
                     .Field("Frame", &TTestForm::Frame)
                     .Field("List", &TTestForm::List)
                     .Field("Ok", &TTestForm::Ok)
                     .Field("Fail", &TTestForm::Fail)
                     .Handler("OkClick", &TTestForm::OkClick)
                     .Handler("FailClick", &TTestForm::FailClick));
    }

    int OkClicks = 0;
    int FailClicks = 0;
    TObject* LastSender = nullptr;
    std::string FailMessage = "abc";
};
