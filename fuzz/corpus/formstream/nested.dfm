object O0: T
  X = 0
object O1: T
  X = 1
object O2: T
  X = 2
object O3: T
  X = 3
object O4: T
  X = 4
object O5: T
  X = 5
object O6: T
  X = 6
object O7: T
  X = 7
object O8: T
  X = 8
object O9: T
  X = 9
end
end
end
end
end
end
end
end
end
end
