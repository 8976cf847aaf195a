// flatanimnoz.fx: sprite-sheet animations drawn over everything
// One of the engine's standard effects. Parameter names are the ones the
// renderer fills; fog comes from "FogRange" (the fog colour is the device's).
float4x4 WorldViewProject;
float4x4 World;          // written by the animation: rows 0 and 1 hold the cell (z: origin, w: size)
float4 mtlColor[3] = { {1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1} };
float4 FogRange = {1, 0, 0, 0};
float4 time;
texture tex0;
sampler Sampler0 = sampler_state {
  Texture = <tex0>; MinFilter = Linear; MagFilter = Linear; MipFilter = Linear;
  AddressU = Clamp; AddressV = Clamp;
};
struct FlatOut { float4 pos : POSITION; float2 uv : TEXCOORD0; };
FlatOut VS(float4 pos : POSITION, float2 uv : TEXCOORD0) {
  FlatOut o;
  o.pos = mul(pos, WorldViewProject);
  o.uv = float2(World[0].z + uv.x * World[0].w, World[1].z + uv.y * World[1].w);
  return o;
}
float4 PS(float2 uv : TEXCOORD0) : COLOR0 { return tex2D(Sampler0, uv) * mtlColor[0]; }

technique Main {
  pass P0 {
    AlphaBlendEnable = true; SrcBlend = SrcAlpha; DestBlend = InvSrcAlpha; ZEnable = false; ZWriteEnable = false; CullMode = None;
    VertexShader = compile vs_2_0 VS();
    PixelShader = compile ps_2_0 PS();
  }
}
