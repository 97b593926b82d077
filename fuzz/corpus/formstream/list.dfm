object A: T
  object L: TListBox
    Items.Strings = (
      'one'
      'two' +
        'three'
      '')
    Empty = ()
  end
end
