local a, i = {}, 0
while i < @N@ do
  a[i] = i
  i = i + 1
end
print(a[@LAST@])
