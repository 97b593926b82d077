/*
 * Connects the form's controls and clicks to the display mode functions: one button fills the list
 * box, the other applies the row picked from it.
 */
#include "ui/Unit1.h"

#include "display/ModeList.h"

TForm1* Form1 = nullptr;

TForm1::TForm1(TComponent* Owner) : TForm(Owner) {
    // These strings are the lookup keys for the form resource, so they must match its names.
    ReadForm(vcl::Published("TForm1")
                 .Field("ListBox1", &TForm1::ListBox1)
                 .Field("Button1", &TForm1::Button1)
                 .Field("Button2", &TForm1::Button2)
                 .Field("Label1", &TForm1::Label1)
                 .Field("Label2", &TForm1::Label2)
                 .Field("Label3", &TForm1::Label3)
                 .Field("Bevel1", &TForm1::Bevel1)
                 .Field("Bevel4", &TForm1::Bevel4)
                 .Handler("Button1Click", &TForm1::Button1Click)
                 .Handler("Button2Click", &TForm1::Button2Click));
}

void TForm1::Button1Click(TObject* /*Sender*/) {
    ListModes(*ListBox1->Items);
}

void TForm1::Button2Click(TObject* /*Sender*/) {
    // With no row selected, ItemIndex is -1 and is passed on as is.
    SetSelectedMode(*ListBox1->Items, ListBox1->ItemIndex);
}
