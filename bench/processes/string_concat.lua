local s, i = "", 0
while i < @N@ do
  s = s .. "x"
  i = i + 1
end
print(s)
