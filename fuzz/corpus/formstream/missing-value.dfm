object A: T
  X =
  Y = [a,
end
