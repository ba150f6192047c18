function love.conf(t)
  t.window.width = 640
  t.window.height = 480
  t.window.vsync = 0
  -- The 3-D work draws with a depth buffer.
  if os.getenv("WORK") == "model3d" then t.window.depth = 24 end
  t.modules.audio = false
  t.modules.sound = false
  t.modules.joystick = false
  t.modules.physics = false
end
