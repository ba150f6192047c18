local sub = string.sub
local s, n = "the quick brown fox jumps over the lazy dog", 0
for pass = 1, @N@ do
  for i = 1, #s do
    if sub(s, i, i) == " " then n = n + 1 end
  end
end
print(n)
