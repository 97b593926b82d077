// The main window: the mode list under its three headings and the two command buttons.
#pragma once

#include "vcl/ExtCtrls.h"
#include "vcl/Forms.h"
#include "vcl/StdCtrls.h"

class TForm1 : public TForm {
public:  // published: filled and bound by name from the form resource
    TListBox* ListBox1 = nullptr;
    TButton* Button1 = nullptr;
    TButton* Button2 = nullptr;
    TLabel* Label1 = nullptr;
    TLabel* Label2 = nullptr;
    TLabel* Label3 = nullptr;
    TBevel* Bevel1 = nullptr;
    TBevel* Bevel4 = nullptr;
    void Button1Click(TObject* Sender);
    void Button2Click(TObject* Sender);

public:
    explicit TForm1(TComponent* Owner);
};

extern TForm1* Form1;
