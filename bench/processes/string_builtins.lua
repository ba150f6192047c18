local len, find, byte, sub = string.len, string.find, string.byte, string.sub
local s, n = "the quick brown fox jumps", 0
for i = 0, @LAST@ do
  n = n + len(s) + find(s, "fox", 1, true) + byte(s, 3)
  if sub(s, 5, 9) == "quick" then n = n + 1 end
  if sub(s, 3, 3) == "e" then n = n + 1 end
end
print(n)
