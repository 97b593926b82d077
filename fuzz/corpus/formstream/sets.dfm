object A: T
  BorderIcons = [biSystemMenu, biMinimize, biMaximize]
  Font.Style = []
  Anchors = [akLeft,akTop]
end
