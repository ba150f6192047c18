local s = ""
for i = 1, @N@ do
  s = s .. "x"
end
print(s)
