object Form1: TForm1
  Left = 279
  Top = 0
  Width = 290
  Height = 333
  Caption = 'Form1'
  Color = clBtnFace
  Font.Charset = DEFAULT_CHARSET
  Font.Color = clWindowText
  Font.Height = -11
  Font.Name = 'MS Sans Serif'
  Font.Style = []
  OldCreateOrder = False
  PixelsPerInch = 96
  TextHeight = 13
  object Label1: TLabel
    Left = 8
    Top = 8
    Width = 35
    Height = 13
    Caption = #1056#1077#1078#1080#1084
  end
  object Label2: TLabel
    Left = 64
    Top = 8
    Width = 120
    Height = 13
    Caption = #1056#1072#1079#1088#1077#1096#1077#1085#1080#1077' '#1093' '#1073#1080#1090#1085#1086#1089#1090#1100
  end
  object Label3: TLabel
    Left = 200
    Top = 8
    Width = 54
    Height = 13
    Caption = #1056#1072#1079#1074#1077#1088#1090#1082#1072
  end
  object Bevel1: TBevel
    Left = 0
    Top = 0
    Width = 281
    Height = 25
  end
  object Bevel4: TBevel
    Left = 0
    Top = 240
    Width = 281
    Height = 65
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
  object Button2: TButton
    Left = 8
    Top = 272
    Width = 265
    Height = 25
    Caption = #1059#1089#1090#1072#1085#1086#1074#1080#1090#1100' '#1088#1077#1078#1080#1084
    TabOrder = 2
    OnClick = Button2Click
  end
end
