-- The work of particle_bench.cpp in a LOVE ParticleSystem: 5,000 disks 16
-- pixels across, 50 emitted a step over the whole area, each living 100
-- steps (a step is 1/60 s), moving at 1 to 3 pixels a step in any
-- direction, shrinking, turning and fading from one colour to another;
-- updated and drawn every frame after 100 steps of warm-up.
local STEP = 1 / 60
local system
local work = {}

function work.load()
  local canvas = love.graphics.newCanvas(64, 64)
  love.graphics.setCanvas(canvas)
  love.graphics.circle("fill", 32, 32, 30, 48)
  love.graphics.setCanvas()
  system = love.graphics.newParticleSystem(canvas, 5000)
  system:setEmissionRate(50 / STEP)
  system:setEmissionArea("uniform", 320, 240)
  system:setPosition(320, 240)
  system:setParticleLifetime(100 * STEP)
  system:setSpeed(1 / STEP, 3 / STEP)
  system:setSpread(2 * math.pi)
  system:setSizes(0.25, 0.15)
  system:setSpin(2 * math.pi / 180 / STEP)
  system:setColors(1, 0.75, 0.25, 1, 0.125, 0.25, 1, 0)
  for i = 1, 100 do system:update(STEP) end
end

function work.draw()
  system:update(STEP)
  love.graphics.draw(system)
end

function work.report(frames, seconds, drawcalls)
  return string.format("love 11.4 (particles): %d frames, %.2f ms/frame, %.2f M particles/s, %d particles/frame, %d draw calls/frame",
                       frames, 1000 * seconds / frames, system:getCount() * frames / seconds / 1e6, system:getCount(),
                       drawcalls)
end

return work
