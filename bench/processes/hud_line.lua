local score, n = 0, 0
for i = 0, @LAST@ do
  score = score + 7
  local lives = i % 5
  local hud = "Score: " .. score .. "  Lives: " .. lives
  n = n + #hud
end
print(n)
