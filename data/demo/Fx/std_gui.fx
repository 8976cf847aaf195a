// std_gui.fx: interface sprites: a rectangle of a texture, tinted and brightened
// One of the engine's standard effects. Parameter names are the ones the
// renderer fills; fog comes from "FogRange" (the fog colour is the device's).
float4x4 WorldViewProject;
float4 mtlColor[3] = { {1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1} };   // the second is the sprite's colour
float mtlBright = 0;      // added to the colour (0: as it is)
float4 texShift = {0, 0, 1, 1};   // u0, v0, du, dv
texture tex0;
sampler Sampler0 = sampler_state {
  Texture = <tex0>; MinFilter = Linear; MagFilter = Linear; MipFilter = Linear;
  AddressU = Clamp; AddressV = Clamp;
};

struct SpriteOut { float4 pos : POSITION; float2 uv : TEXCOORD0; };
SpriteOut VS(float4 pos : POSITION, float2 uv : TEXCOORD0) {
  SpriteOut o;
  o.pos = mul(pos, WorldViewProject);
  o.uv = texShift.xy + uv * texShift.zw;
  return o;
}
float4 PS(float2 uv : TEXCOORD0) : COLOR0 {
  float4 c = tex2D(Sampler0, uv) * mtlColor[1];
  return float4(saturate(c.rgb + mtlBright), c.a);
}

technique Main {
  pass P0 {
    ZEnable = false; ZWriteEnable = false; CullMode = None; Lighting = false;
    AlphaBlendEnable = true; SrcBlend = SrcAlpha; DestBlend = InvSrcAlpha;
    VertexShader = compile vs_2_0 VS();
    PixelShader = compile ps_2_0 PS();
  }
}
