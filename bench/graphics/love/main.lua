-- The LOVE side of run.sh. WORK=quads (the default) is the work of
-- quad_batch_bench.cpp, WORK=items that of page_item_bench.cpp, WORK=shapes
-- that of primitive_bench.cpp, WORK=text that of text_bench.cpp, WORK=mesh
-- that of vertex_submit_bench.cpp, WORK=builtin_sprites that of
-- sprite_builtin_bench.cpp, WORK=room that of room_draw_bench.cpp,
-- WORK=particles that of particle_bench.cpp, WORK=model3d that of
-- model_3d_bench.cpp; each module (quads.lua, items.lua, shapes.lua,
-- text.lua, mesh.lua, builtin_sprites.lua, room.lua, particles.lua,
-- model3d.lua) has load, draw and report, and
-- MODE picks how it draws. FRAMES frames are timed after one warm-up frame.
local work = require(os.getenv("WORK") or "quads")
local FRAMES = tonumber(os.getenv("FRAMES") or "20")
local frame, start = 0, nil
local drawcalls = 0

function love.load()
  love.math.setRandomSeed(1)
  work.load()
end

function love.draw()
  if frame == 1 then start = love.timer.getTime() end
  if frame == FRAMES + 1 then
    print(work.report(FRAMES, love.timer.getTime() - start, drawcalls))
    love.event.quit()
    return
  end
  work.draw()
  -- The last automatic batch is drawn at present; flush it to count it.
  love.graphics.flushBatch()
  drawcalls = love.graphics.getStats().drawcalls
  frame = frame + 1
end
