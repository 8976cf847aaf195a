// particles.fx: particle clouds: each collapsed quad grows from the centre along its direction and fades
// One of the engine's standard effects. Parameter names are the ones the
// renderer fills; fog comes from "FogRange" (the fog colour is the device's).
float4x4 WorldView;
float4x4 Project;
float4 mtlColor[3] = { {1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1} };
float4 FogRange = {1, 0, 0, 0};
float4 time;
texture tex0;
sampler Sampler0 = sampler_state {
  Texture = <tex0>; MinFilter = Linear; MagFilter = Linear; MipFilter = Linear;
  AddressU = Clamp; AddressV = Clamp;
};
float4 UserParam0;      // x: spread radius, y: particle size, z: speed (0 takes the defaults)
int draw_priority = 20;
struct ParticleOut { float4 pos : POSITION; float2 uv : TEXCOORD0; float4 colour : COLOR0; float fog : FOG; };
ParticleOut VS(float4 pos : POSITION, float2 uv : TEXCOORD0) {
  float radius = UserParam0.x > 0 ? UserParam0.x : 100;
  float size = UserParam0.y > 0 ? UserParam0.y : 12;
  float speed = UserParam0.z > 0 ? UserParam0.z : 0.5;
  float phase = frac(time.x * speed + uv.y);
  float4 centre = mul(float4(pos.xyz * radius * phase, 1), WorldView);
  // Corners 0..3 go round the square (the quad's two triangles are 0, 1, 2
  // and 0, 2, 3): bottom left, bottom right, top right, top left.
  float corner = uv.x;
  float right = (corner > 0.5 && corner < 2.5) ? 1 : 0;
  float top = corner > 1.5 ? 1 : 0;
  float2 offset = float2(right * 2 - 1, top * 2 - 1) * size;
  ParticleOut o;
  o.pos = mul(centre + float4(offset, 0, 0), Project);
  o.uv = float2(right, top);
  o.colour = float4(mtlColor[0].rgb, mtlColor[0].a * (1 - phase));
  o.fog = saturate(FogRange.x + FogRange.y * abs(centre.z));
  return o;
}
float4 PS(float2 uv : TEXCOORD0, float4 colour : COLOR0) : COLOR0 { return tex2D(Sampler0, uv) * colour; }

technique Main {
  pass P0 {
    AlphaBlendEnable = true; SrcBlend = SrcAlpha; DestBlend = One; ZWriteEnable = false; CullMode = None;
    VertexShader = compile vs_2_0 VS();
    PixelShader = compile ps_2_0 PS();
  }
}
