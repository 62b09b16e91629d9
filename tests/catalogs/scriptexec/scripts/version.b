alert(corvelversion());
alert(corvelversion(false));
alert(corvelversion(true));
