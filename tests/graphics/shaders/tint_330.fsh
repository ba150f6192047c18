#version 330 core
in vec4 v_colour;
uniform vec4 u_tint;
out vec4 colour;

void main() {
  colour = v_colour * u_tint;
}
