object O: T
object O: T
object O: T
object O: T
object O: T
object O: T
object O: T
object O: T
object O: T
object O: T
object O: T
object O: T
object O: T
object O: T
object O: T
object O: T
object O: T
object O: T
object O: T
object O: T
object O: T
object O: T
object O: T
object O: T
object O: T
object O: T
object O: T
object O: T
object O: T
object O: T
object O: T
object O: T
object O: T
object O: T
object O: T
object O: T
object O: T
object O: T
object O: T
object O: T
object O: T
object O: T
object O: T
object O: T
object O: T
object O: T
object O: T
object O: T
object O: T
object O: T
object O: T
object O: T
object O: T
object O: T
object O: T
object O: T
object O: T
object O: T
object O: T
object O: T
object O: T
object O: T
object O: T
object O: T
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
end
end
end
end
