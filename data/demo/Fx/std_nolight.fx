// std_nolight.fx: unlit textured meshes
// One of the engine's standard effects. Parameter names are the ones the
// renderer fills; fog comes from "FogRange" (the fog colour is the device's).
float4x4 WorldViewProject;
float4x4 WorldView;
float4x4 ViewProject;
float4x4 View;
float4 mtlColor[3] = { {1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1} };
float4 FogRange = {1, 0, 0, 0};
float4 time;
texture tex0;
sampler Sampler0 = sampler_state {
  Texture = <tex0>; MinFilter = Linear; MagFilter = Linear; MipFilter = Linear;
  AddressU = Wrap; AddressV = Wrap;
};

float FogFactor(float viewDepth) { return saturate(FogRange.x + FogRange.y * abs(viewDepth)); }
struct PlainOut { float4 pos : POSITION; float2 uv : TEXCOORD0; float fog : FOG; };
PlainOut VS(float4 pos : POSITION, float2 uv : TEXCOORD0) {
  PlainOut o;
  o.pos = mul(pos, WorldViewProject);
  o.uv = uv;
  o.fog = FogFactor(mul(pos, WorldView).z);
  return o;
}
float4 PS(float2 uv : TEXCOORD0) : COLOR0 {
  float4 c = tex2D(Sampler0, uv) * mtlColor[0];
  return float4(c.rgb, c.a * mtlColor[2].x);
}

technique Main {
  pass P0 {
    VertexShader = compile vs_2_0 VS();
    PixelShader = compile ps_2_0 PS();
  }
}
