OBJECT Form1: TForm1
  Caption = 'a'
  object B: TButton
  END
  Tag = 1
End
