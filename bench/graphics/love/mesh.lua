-- 33,333 small triangles scattered over 640 x 480 in one static Mesh, a
-- position and a colour each vertex, drawn once a frame: the work of
-- vertex_submit_bench.cpp's frozen buffer.
local VERTICES = 99999
local work = {}
local mesh

function work.load()
  local vertices = {}
  for t = 1, VERTICES, 3 do
    local x, y = love.math.random() * 640, love.math.random() * 480
    local r, g, b = love.math.random(), love.math.random(), love.math.random()
    for k = 0, 2 do
      vertices[t + k] = {x + love.math.random() * 12 - 6, y + love.math.random() * 12 - 6, r, g, b, 1}
    end
  end
  mesh = love.graphics.newMesh({{"VertexPosition", "float", 2}, {"VertexColor", "byte", 4}}, vertices,
                               "triangles", "static")
end

function work.draw()
  love.graphics.draw(mesh)
end

function work.report(frames, seconds, drawcalls)
  return string.format("love 11.4 (static Mesh): %d frames, %.2f ms/frame, %.1f M vertices/s, %d draw calls/frame",
                       frames, 1000 * seconds / frames, VERTICES * frames / seconds / 1e6, drawcalls)
end

return work
