#pragma once

namespace Halvenmark::Core {

struct Complex
{
    float re;
    float im;

    // Default construction leaves both parts unset, like a plain float.
    Complex() = default;
    Complex(float real, float imaginary) : re(real), im(imaginary) {}

    Complex operator*(const Complex& o) const { return {re * o.re - im * o.im, im * o.re + re * o.im}; }
    Complex operator-(const Complex& o) const { return {re - o.re, im - o.im}; }
    Complex operator+(const Complex& o) const { return {re + o.re, im + o.im}; }

    // (cos 2πp/n, sin 2πp/n). p above n is reported but computed all the same.
    void SetRootOfUnity(unsigned p, unsigned n);
};

} // namespace Halvenmark::Core
