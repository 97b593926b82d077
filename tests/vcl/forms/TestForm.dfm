object TestForm: TTestForm
  Left = 10
  Top = 20
  Width = 300
  Height = 200
  Caption = 'Test '#1060'orm'
  Color = clBtnFace
  Font.Charset = DEFAULT_CHARSET
  Font.Color = clWindowText
  Font.Height = -11
  Font.Name = 'DejaVu Sans Condensed'
  Font.Style = []
  OldCreateOrder = False
  PixelsPerInch = 96
  TextHeight = 13
  object Heading: TLabel
    Left = 8
    Top = 4
    Width = 30
    Height = 13
    Caption = 'It''s '#1093
  end
  object Frame: TBevel
    Left = 0
    Top = 0
    Width = 200
    Height = 26
  end
  object List: TListBox
    Left = 0
    Top = 25
    Width = 200
    Height = 100
    ItemHeight = 13
    TabOrder = 2
  end
  object Ok: TButton
    Left = 210
    Top = 25
    Width = 80
    Height = 25
    Caption = 'O' +
      'k'
    TabOrder = 0
    OnClick = OkClick
  end
  object Fail: TButton
    Left = 210
    Top = 60
    Width = 80
    Height = 25
    Caption = 'Fail'
    TabOrder = 1
    OnClick = FailClick
  end
end
