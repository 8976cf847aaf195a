// target.fx: marks highlighted objects in the stencil for the screen quad
// One of the engine's standard effects. Parameter names are the ones the
// renderer fills; fog comes from "FogRange" (the fog colour is the device's).
float4x4 WorldViewProject;
float3 Ambient;          // the target's extents (x, y)
float4 time;
float4 VS(float4 pos : POSITION) : POSITION { return mul(pos, WorldViewProject); }
float4 PS() : COLOR0 { return float4(1, 1, 1, 1); }

technique Main {
  pass P0 {
    ZEnable = false; ZWriteEnable = false; CullMode = None; ColorWriteEnable = 0;
    StencilEnable = true; StencilFunc = Always; StencilRef = 1; StencilPass = Replace;
    StencilMask = 0xFFFFFFFF; StencilWriteMask = 0xFFFFFFFF;
    VertexShader = compile vs_2_0 VS();
    PixelShader = compile ps_2_0 PS();
  }
}
