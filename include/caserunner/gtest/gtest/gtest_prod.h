#pragma once
// FRIEND_TEST: lets a test reach a class's private members.
#define FRIEND_TEST(suite, name) friend class suite##_##name##_Test
