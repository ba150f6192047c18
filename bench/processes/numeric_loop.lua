local s, i = 0, 0
while i < @N@ do
  s = s + i
  i = i + 1
end
print(s)
