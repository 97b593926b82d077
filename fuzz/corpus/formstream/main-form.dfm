object Form1: TForm1
  Left = 279
  Top = 0
  Width = 290
  Height = 333
  AutoScroll = True
  Caption = 'Form1'
  Color = clBtnFace
  Font.Charset = DEFAULT_CHARSET
  Font.Color = clWindowText
  Font.Height = -11
  Font.Name = 'MS Sans Serif'
  Font.Style = []
  PixelsPerInch = 96
  TextHeight = 13
  object Label1: TLabel
    Left = 8
    Top = 8
    Width = 35
    Height = 13
    Caption = #1056#1077#1078#1080#1084
  end
  object Bevel1: TBevel
    Left = 0
    Top = 0
    Width = 281
    Height = 25
  end
  object ListBox1: TListBox
    Left = 0
    Top = 24
    Width = 281
    Height = 217
    ItemHeight = 13
    TabOrder = 0
  end
  object Button1: TButton
    Left = 8
    Top = 248
    Width = 265
    Height = 25
    Caption = #1055#1086#1076#1076#1077#1088#1078#1080#1074#1072#1077#1084#1099#1077' '#1088#1077#1078#1080#1084#1099
    TabOrder = 1
    OnClick = Button1Click
  end
end
