object A: T
  A = #0
  B = #55296
  C = #1114112
end
