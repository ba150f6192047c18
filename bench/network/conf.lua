-- No window and no graphics: the packets are sent, received and timed.
function love.conf(t)
  t.window = false
  t.modules.graphics = false
  t.modules.window = false
  t.modules.audio = false
  t.modules.sound = false
  t.modules.joystick = false
  t.modules.physics = false
end
