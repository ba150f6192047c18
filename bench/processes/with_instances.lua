local W, H = 640, 480
local balls = {}
for i = 0, 999 do
  balls[#balls + 1] = {x = (i * 37) % 640, y = (i * 53) % 480, vx = i % 7 - 3.5, vy = i % 5 - 2.5}
end
local hits = 0
for f = 0, @N@ - 1 do
  local bx, by = (f * 3) % 576, (f * 2) % 416
  for k = 1, #balls do
    local b = balls[k]
    b.x = b.x + b.vx
    b.y = b.y + b.vy
    if b.x < 0 or b.x > W then b.vx = -b.vx end
    if b.y < 0 or b.y > H then b.vy = -b.vy end
    if b.x >= bx and b.x < bx + 64 and b.y >= by and b.y < by + 64 then hits = hits + 1 end
  end
end
local sx, sy = 0, 0
for k = 1, #balls do
  local b = balls[k]
  sx = sx + b.x
  sy = sy + b.y
end
print(hits)
print(math.floor(sx * 2))
print(math.floor(sy * 2))
