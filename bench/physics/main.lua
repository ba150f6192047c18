-- The pyramid of bench/physics_pyramid_bench.cpp in love.physics: 1,000
-- boxes on a static floor, 600 steps of 1/60 s with 10 velocity and 10
-- position iterations, in metres (one metre a unit).
function love.load()
  love.physics.setMeter(1)
  local world = love.physics.newWorld(0, 10, true)
  local floor = love.physics.newBody(world, 0, 0.5, "static")
  love.physics.newFixture(floor, love.physics.newRectangleShape(200, 1), 0)
  local rows, boxes, made = 44, 1000, 0
  local function box(x, y)
    local body = love.physics.newBody(world, x, y, "dynamic")
    local fixture = love.physics.newFixture(body, love.physics.newRectangleShape(1, 1), 1)
    fixture:setFriction(0.6)
    made = made + 1
  end
  for row = 0, rows - 1 do
    for i = 0, rows - row - 1 do
      if made < boxes then box(-rows * 0.55 + row * 0.55 + i * 1.1, -0.5 - row) end
    end
  end
  local i = 0
  while made < boxes do box(40 + i * 1.1, -0.5); i = i + 1 end
  local t0 = love.timer.getTime()
  for step = 1, 600 do world:update(1 / 60, 10, 10) end
  print(string.format("love.physics pyramid: %.1f ms for 600 steps", (love.timer.getTime() - t0) * 1000))
  love.event.quit()
end
