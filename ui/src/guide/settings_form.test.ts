import { describe, expect, it } from 'vitest';

import { kDefaultFirm } from '../types';
import {
  allMattersFileName,
  percentEncode,
  postCallAddress,
  profileForSave,
  withArea,
  withFirmKey,
  withHomeState,
} from './settings_form';

describe('Settings form edits', () => {
  it('upper-cases the home state, keeps two characters and serves exactly that state', () => {
    const firm = { ...kDefaultFirm, serviceStates: ['FL', 'GA'] };
    expect(withHomeState(firm, 'fl')).toMatchObject({ state: 'FL', serviceStates: ['FL'] });
    expect(withHomeState(firm, 'nyc')).toMatchObject({ state: 'NY', serviceStates: ['NY'] });
    expect(withHomeState(firm, '')).toMatchObject({ state: '', serviceStates: [''] });
  });

  it('appends a checked area at the end and removes an unchecked one', () => {
    const firm = { ...kDefaultFirm, areas: ['family', 'criminal'] };
    expect(withArea(firm, 'personal-injury', true).areas).toEqual(['family', 'criminal', 'personal-injury']);
    expect(withArea(withArea(firm, 'family', false), 'criminal', false).areas).toEqual([]);
  });

  it('trims the firm key and never sends the page-only flag', () => {
    expect(withFirmKey(kDefaultFirm, '  harbor-vale ').intakeLine).toEqual({ firmKey: 'harbor-vale' });
    expect(profileForSave({ ...kDefaultFirm, hasSecret: true })).not.toHaveProperty('hasSecret');
  });
});

describe('post-call address', () => {
  it.each([
    ['', 'https://line.example/api/intake?firm='],
    ['acme', 'https://line.example/api/intake?firm=acme'],
    ['Harbor & Vale', 'https://line.example/api/intake?firm=Harbor%20%26%20Vale'],
    ["AZaz09-_.!~*'()", "https://line.example/api/intake?firm=AZaz09-_.!~*'()"],
    ['a+b=c/d?e#f%g', 'https://line.example/api/intake?firm=a%2Bb%3Dc%2Fd%3Fe%23f%25g'],
    ['ü☂', 'https://line.example/api/intake?firm=%C3%BC%E2%98%82'],
  ])('for %j is %s', (key, address) => {
    expect(postCallAddress('https://line.example', key)).toBe(address);
  });

  it('encodes a lone surrogate instead of failing', () => {
    expect(percentEncode('a\ud800')).toBe('a%EF%BF%BD');
  });
});

describe('allMattersFileName', () => {
  it.each([
    ['Harbor & Vale, PLLC', 'Harbor & Vale, PLLC — all matters.zip'],
    ['Marsh/Cole', 'Marsh_Cole — all matters.zip'],
    ['Müller_Law. Co-op', 'Müller_Law. Co-op — all matters.zip'],
    ['Bufete Jurídico  Castañeda', 'Bufete Jurídico Castañeda — all matters.zip'],
    ['北京律师事务所', '北京律师事务所 — all matters.zip'],
    [' \t ', 'Calvero — all matters.zip'],
  ])('for %j is %j', (name, file) => {
    expect(allMattersFileName(name)).toBe(file);
  });
});
