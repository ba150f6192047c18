// Box2D is opened when the runtime first calls one of its routines instead of
// being linked: linked, the library and the shared C++ runtime it needs were
// loaded and bound by every run before main, most of a headless start-up.
// x86-64 Linux only (CMakeLists.txt links the library directly elsewhere).
//
// Each routine of the library the runtime calls is defined here as a jump
// through a slot. A slot first leads to Box2DLibrary_Resolve, which has
// box2d_library.cpp open and check the library and fill every slot with the
// library's routine, then goes on to the routine called, its arguments
// untouched. A routine the runtime starts to call is added as one more
// FUNCTION line: until it is, the link fails naming it (nothing else
// defines it).
//
// The tables of virtual routines of the classes whose key routine is in the
// library (the shapes, the contact filter base) are stored by the runtime's
// own constructors, so they are room here: each entry first leads to the
// resolver as a slot does, and the opening copies the library's table over
// the room (the type records they start with are made in
// box2d_library.cpp). The opening checks every routine, table and type
// record against the library's own symbol (kind, home, size) before
// anything here changes.
//
// Every symbol here is hidden: the program's own references bind to it, but
// it is never exported, so the library, once opened, binds to itself.

  .macro FUNCTION name
  .text
  .globl \name
  .hidden \name
  .type \name, @function
  .p2align 4
\name:
  jmp *.Lslot_\name(%rip)
.Llazy_\name:
  leaq .Lslot_\name(%rip), %r11
  jmp Box2DLibrary_Resolve
  .size \name, . - \name
  .section .data.rel.box2d_slots, "aw"
  .p2align 3
.Lslot_\name:
  .quad .Llazy_\name
  .section .rodata.box2d_names, "a"
.Lname_\name:
  .asciz "\name"
  .section .data.rel.ro.box2d_function_names, "aw"
  .quad .Lname_\name
  .endm

// A table of virtual routines of size bytes: the offset to the top (zero),
// the class's type record (box2d_library.cpp makes one as the compiler
// would, until the opening puts the library's in its place), then one entry
// per routine.
  .macro TABLE name, size, type
  .if (\size % 8) || (\size < 24)
  .error "a table of virtual routines is a whole number of entries after its two-entry head"
  .endif
  .section .data.rel.box2d_tables, "aw"
  .globl \name
  .hidden \name
  .type \name, @object
  .p2align 3
\name:
  .quad 0, \type
  .rept (\size - 16) / 8
  .pushsection .text.box2d_lazy_entries, "ax"
1:
  leaq 2f(%rip), %r11
  jmp Box2DLibrary_Resolve
  .popsection
2:
  .quad 1b
  .endr
  .size \name, \size
  .section .rodata.box2d_names, "a"
.Lname_\name:
  .asciz "\name"
  .section .data.rel.ro.box2d_table_names, "aw"
  .quad .Lname_\name, \name, \size
  .endm

// The slots, the routines' names and the tables' records, in the order of
// the lines below: each macro adds to the end of its section.
  .section .data.rel.box2d_slots, "aw"
  .p2align 3
  .globl Box2DLibrary_Slots
  .hidden Box2DLibrary_Slots
Box2DLibrary_Slots:
  .section .data.rel.ro.box2d_function_names, "aw"
  .p2align 3
  .globl Box2DLibrary_FunctionNames
  .hidden Box2DLibrary_FunctionNames
Box2DLibrary_FunctionNames:
  .section .data.rel.ro.box2d_table_names, "aw"
  .p2align 3
  .globl Box2DLibrary_Tables
  .hidden Box2DLibrary_Tables
Box2DLibrary_Tables:

  FUNCTION _Z13b2TestOverlapPK7b2ShapeiS1_iRK11b2TransformS4_
  FUNCTION _Z17b2LinearStiffnessRfS_ffPK6b2BodyS2_
  FUNCTION _Z18b2AngularStiffnessRfS_ffPK6b2BodyS2_
  FUNCTION _ZN11b2EdgeShape11SetTwoSidedERK6b2Vec2S2_
  FUNCTION _ZN12b2ChainShape10CreateLoopEPK6b2Vec2i
  FUNCTION _ZN12b2ChainShape11CreateChainEPK6b2Vec2iRS1_S3_
  FUNCTION _ZN12b2ChainShapeD1Ev
  FUNCTION _ZN12b2WheelJoint10SetDampingEf
  FUNCTION _ZN12b2WheelJoint11EnableMotorEb
  FUNCTION _ZN12b2WheelJoint12SetStiffnessEf
  FUNCTION _ZN12b2WheelJoint13SetMotorSpeedEf
  FUNCTION _ZN12b2WheelJoint17SetMaxMotorTorqueEf
  FUNCTION _ZN14b2PolygonShape3SetEPK6b2Vec2i
  FUNCTION _ZN14b2PolygonShape8SetAsBoxEff
  FUNCTION _ZN14b2PolygonShape8SetAsBoxEffRK6b2Vec2f
  FUNCTION _ZN14b2WeldJointDef10InitializeEP6b2BodyS1_RK6b2Vec2
  FUNCTION _ZN15b2DistanceJoint12SetMaxLengthEf
  FUNCTION _ZN15b2DistanceJoint12SetMinLengthEf
  FUNCTION _ZN15b2DistanceJoint9SetLengthEf
  FUNCTION _ZN15b2FrictionJoint11SetMaxForceEf
  FUNCTION _ZN15b2FrictionJoint12SetMaxTorqueEf
  FUNCTION _ZN15b2RevoluteJoint11EnableLimitEb
  FUNCTION _ZN15b2RevoluteJoint11EnableMotorEb
  FUNCTION _ZN15b2RevoluteJoint13SetMotorSpeedEf
  FUNCTION _ZN15b2RevoluteJoint17SetMaxMotorTorqueEf
  FUNCTION _ZN15b2RevoluteJoint9SetLimitsEff
  FUNCTION _ZN15b2WheelJointDef10InitializeEP6b2BodyS1_RK6b2Vec2S4_
  FUNCTION _ZN15b2WorldManifold10InitializeEPK10b2ManifoldRK11b2TransformfS5_f
  FUNCTION _ZN16b2PrismaticJoint11EnableMotorEb
  FUNCTION _ZN16b2PrismaticJoint13SetMotorSpeedEf
  FUNCTION _ZN16b2PrismaticJoint16SetMaxMotorForceEf
  FUNCTION _ZN16b2PulleyJointDef10InitializeEP6b2BodyS1_RK6b2Vec2S4_S4_S4_f
  FUNCTION _ZN18b2DistanceJointDef10InitializeEP6b2BodyS1_RK6b2Vec2S4_
  FUNCTION _ZN18b2FrictionJointDef10InitializeEP6b2BodyS1_RK6b2Vec2
  FUNCTION _ZN18b2RevoluteJointDef10InitializeEP6b2BodyS1_RK6b2Vec2
  FUNCTION _ZN19b2PrismaticJointDef10InitializeEP6b2BodyS1_RK6b2Vec2S4_
  FUNCTION _ZN6b2Body10SetEnabledEb
  FUNCTION _ZN6b2Body11SetMassDataEPK10b2MassData
  FUNCTION _ZN6b2Body12SetTransformERK6b2Vec2f
  FUNCTION _ZN6b2Body13CreateFixtureEPK12b2FixtureDef
  FUNCTION _ZN6b2Body13CreateFixtureEPK7b2Shapef
  FUNCTION _ZN6b2Body13ResetMassDataEv
  FUNCTION _ZN6b2Body14DestroyFixtureEP9b2Fixture
  FUNCTION _ZN6b2Body16SetFixedRotationEb
  FUNCTION _ZN6b2Body7SetTypeE10b2BodyType
  FUNCTION _ZN6b2Draw8SetFlagsEj
  FUNCTION _ZN6b2DrawC2Ev
  FUNCTION _ZN7b2World10CreateBodyEPK9b2BodyDef
  FUNCTION _ZN7b2World11ClearForcesEv
  FUNCTION _ZN7b2World11CreateJointEPK10b2JointDef
  FUNCTION _ZN7b2World11DestroyBodyEP6b2Body
  FUNCTION _ZN7b2World12DestroyJointEP7b2Joint
  FUNCTION _ZN7b2World12SetDebugDrawEP6b2Draw
  FUNCTION _ZN7b2World16SetContactFilterEP15b2ContactFilter
  FUNCTION _ZN7b2World18SetContactListenerEP17b2ContactListener
  FUNCTION _ZN7b2World4StepEfii
  FUNCTION _ZN7b2World9DebugDrawEv
  FUNCTION _ZN7b2WorldC1ERK6b2Vec2
  FUNCTION _ZN7b2WorldD1Ev
  FUNCTION _ZN9b2Fixture8RefilterEv
  FUNCTION _ZNK12b2ChainShape12GetChildEdgeEP11b2EdgeShapei
  FUNCTION _ZNK12b2WheelJoint10GetDampingEv
  FUNCTION _ZNK12b2WheelJoint12GetStiffnessEv
  FUNCTION _ZNK12b2WheelJoint14GetMotorTorqueEf
  FUNCTION _ZNK12b2WheelJoint14IsMotorEnabledEv
  FUNCTION _ZNK12b2WheelJoint19GetJointLinearSpeedEv
  FUNCTION _ZNK12b2WheelJoint19GetJointTranslationEv
  FUNCTION _ZNK13b2PulleyJoint16GetGroundAnchorAEv
  FUNCTION _ZNK13b2PulleyJoint16GetGroundAnchorBEv
  FUNCTION _ZNK13b2PulleyJoint17GetCurrentLengthAEv
  FUNCTION _ZNK13b2PulleyJoint17GetCurrentLengthBEv
  FUNCTION _ZNK15b2FrictionJoint11GetMaxForceEv
  FUNCTION _ZNK15b2FrictionJoint12GetMaxTorqueEv
  FUNCTION _ZNK15b2RevoluteJoint13GetJointAngleEv
  FUNCTION _ZNK15b2RevoluteJoint13GetLowerLimitEv
  FUNCTION _ZNK15b2RevoluteJoint13GetUpperLimitEv
  FUNCTION _ZNK15b2RevoluteJoint14GetMotorTorqueEf
  FUNCTION _ZNK15b2RevoluteJoint14IsLimitEnabledEv
  FUNCTION _ZNK16b2PrismaticJoint13GetJointSpeedEv
  FUNCTION _ZNK16b2PrismaticJoint13GetMotorForceEf
  FUNCTION _ZNK16b2PrismaticJoint19GetJointTranslationEv
  FUNCTION _ZNK7b2World9QueryAABBEP15b2QueryCallbackRK6b2AABB

  TABLE _ZTV11b2EdgeShape, 80, _ZTI11b2EdgeShape
  TABLE _ZTV12b2ChainShape, 80, _ZTI12b2ChainShape
  TABLE _ZTV13b2CircleShape, 80, _ZTI13b2CircleShape
  TABLE _ZTV14b2PolygonShape, 80, _ZTI14b2PolygonShape
  TABLE _ZTV15b2ContactFilter, 40, _ZTI15b2ContactFilter

// Each list ends with a null name.
  .section .data.rel.ro.box2d_function_names, "aw"
  .quad 0
  .section .data.rel.ro.box2d_table_names, "aw"
  .quad 0, 0, 0

// Saves the argument registers (integer, vector, the vector count of a call
// with variable arguments and the static chain), has the library opened, and
// jumps to the routine whose slot or table entry r11 names. On entry the
// stack is 8 past a 16-byte boundary (the caller's return address); nine
// pushes and 128 bytes bring it to one for the call.
  .text
  .p2align 4
  .type Box2DLibrary_Resolve, @function
Box2DLibrary_Resolve:
  pushq %rdi
  pushq %rsi
  pushq %rdx
  pushq %rcx
  pushq %r8
  pushq %r9
  pushq %rax
  pushq %r10
  pushq %r11
  subq $128, %rsp
  movdqu %xmm0, 0(%rsp)
  movdqu %xmm1, 16(%rsp)
  movdqu %xmm2, 32(%rsp)
  movdqu %xmm3, 48(%rsp)
  movdqu %xmm4, 64(%rsp)
  movdqu %xmm5, 80(%rsp)
  movdqu %xmm6, 96(%rsp)
  movdqu %xmm7, 112(%rsp)
  call Box2DLibrary_Open
  movdqu 0(%rsp), %xmm0
  movdqu 16(%rsp), %xmm1
  movdqu 32(%rsp), %xmm2
  movdqu 48(%rsp), %xmm3
  movdqu 64(%rsp), %xmm4
  movdqu 80(%rsp), %xmm5
  movdqu 96(%rsp), %xmm6
  movdqu 112(%rsp), %xmm7
  addq $128, %rsp
  popq %r11
  popq %r10
  popq %rax
  popq %r9
  popq %r8
  popq %rcx
  popq %rdx
  popq %rsi
  popq %rdi
  jmp *(%r11)
  .size Box2DLibrary_Resolve, . - Box2DLibrary_Resolve

  .section .note.GNU-stack, "", @progbits
