// ESLint's checks of the project's JavaScript: the conformance and npm tests
// and the npm package's launcher and API, all CommonJS for Node. Its
// recommended rules find names used but never defined, values never used,
// unreachable code and such, not matters of layout. Run by scripts/lint.sh.
'use strict';

const js = require('@eslint/js');
const globals = require('globals');

module.exports = [
  js.configs.recommended,
  {
    files: ['**/*.js'],
    languageOptions: {
      ecmaVersion: 2023,
      sourceType: 'commonjs',
      globals: globals.node,
    },
  },
];
