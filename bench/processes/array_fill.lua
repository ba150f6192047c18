local a = {}
for i = 0, @LAST@ do
  a[i] = i
end
print(a[@LAST@])
