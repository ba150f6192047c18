local s = 0
for i = 0, @LAST@ do
  s = s + i
end
print(s)
