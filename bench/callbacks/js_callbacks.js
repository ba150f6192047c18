// The twin of js_callbacks.txt: the array methods with a callback over @N@
// numbers; @OP@ picks the method and what is printed.
const a = [];
let x = 12345;
for (let k = 0; k < @N@; ++k) {
  x = x * 16807 % 2147483647;
  a.push(x % 1000000);
}
let total = 0;
switch (@OP@) {
  case 1:
    a.sort((p, q) => p - q);
    console.log(a[0]);
    console.log(a[@LAST@]);
    break;
  case 2: {
    const r = a.map(p => p * 2);
    console.log(r.length);
    console.log(r[@LAST@]);
    break;
  }
  case 3:
    a.forEach(p => { total += p; });
    console.log(total);
    break;
  case 4:
    console.log(a.filter(p => p < 500000).length);
    break;
  default:
    console.log(a.reduce((s, p) => s + p, 0));
}
