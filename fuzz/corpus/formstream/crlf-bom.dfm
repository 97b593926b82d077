object A: TForm
  Caption = 'x'
end
